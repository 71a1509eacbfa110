#pragma once

#include <QMap>
#include <QString>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "app/link_table.h"

namespace quarvel::ui {

// Which adapter is plugged into which port, as the user chose it: the row of the link table
// for each port name. A choice made in this session wins; else the one remembered from the
// last connection that opened the port (in the settings file, an INI file); else the first
// row, the K-line cable. A network address ("192.168.0.10:35000") can only be the link made
// for network addresses (the ELM327): another link would have the name opened as a device.
class AdapterChoices {
public:
    // `kinds` must outlive the object; an empty settings file remembers nothing.
    AdapterChoices(const std::vector<LinkKind>& kinds, std::filesystem::path settingsFile);

    // The row for the port.
    std::size_t recall(const std::string& portName) const;
    // The row a network address must use instead of `row`; `row` for any other name.
    std::size_t forName(const std::string& portName, std::size_t row) const;
    // The user chose `row` for the port in this session.
    void chose(const std::string& portName, std::size_t row);
    // Stores the choice in the settings file, once a connection opened the port: one key per
    // port that connected, none for names that never did.
    void remember(const std::string& portName, std::size_t row) const;

private:
    // The settings key of a port's adapter. Port names hold slashes (/dev/rfcomm0), which the
    // settings would read as groups: the name is written in URL-safe base64.
    static QString key(const std::string& portName);
    QString settingsPath() const;

    const std::vector<LinkKind>& m_kinds;
    std::filesystem::path m_settingsFile;
    QMap<QString, std::size_t> m_chosen;  // this session's choices (rows), by port name
};

}  // namespace quarvel::ui
