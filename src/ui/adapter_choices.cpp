/*
 * Resolves a port name to a row of the link table. recall takes this session's choice, else the
 * stored one, and passes it through forName, so for a network address the network link, if the
 * table has one, overrides even an explicit choice. chose changes only the map and remember only
 * the file.
 */
#include "ui/adapter_choices.h"

#include <QSettings>
#include <utility>

#include "app/port_factory.h"
#include "ui/qt_path.h"

namespace quarvel::ui {

AdapterChoices::AdapterChoices(const std::vector<LinkKind>& kinds,
                               std::filesystem::path settingsFile)
    : m_kinds(kinds), m_settingsFile(std::move(settingsFile)) {}

QString AdapterChoices::key(const std::string& portName) {
    const QByteArray name = QString::fromStdString(portName).toUtf8();
    return "adapter/" + QString::fromLatin1(name.toBase64(QByteArray::Base64UrlEncoding));
}

QString AdapterChoices::settingsPath() const {
    return qStringOf(m_settingsFile);
}

std::size_t AdapterChoices::recall(const std::string& portName) const {
    std::size_t chosen = 0;
    const QString name = QString::fromStdString(portName);
    if (m_chosen.contains(name)) {
        chosen = m_chosen.value(name);
    } else if (!m_settingsFile.empty()) {
        const QSettings settings(settingsPath(), QSettings::IniFormat);
        const std::string value = settings.value(key(portName)).toString().toStdString();
        // Text that findSettingsValue cannot match gives row 0.
        chosen = findSettingsValue(m_kinds, value).value_or(0);
    }
    return forName(portName, chosen);
}

std::size_t AdapterChoices::forName(const std::string& portName, std::size_t row) const {
    if (!isNetworkAddress(portName)) return row;
    return networkLink(m_kinds).value_or(row);
}

void AdapterChoices::chose(const std::string& portName, std::size_t row) {
    m_chosen[QString::fromStdString(portName)] = row;
}

void AdapterChoices::remember(const std::string& portName, std::size_t row) const {
    // With three kinds, row 3 is refused here, before it could index past the table.
    if (m_settingsFile.empty() || portName.empty() || row >= m_kinds.size()) return;
    QSettings settings(settingsPath(), QSettings::IniFormat);
    // The kind's own text is stored, not its row, so a reordered table still finds it.
    settings.setValue(key(portName), QString::fromStdString(m_kinds[row].settingsValue));
}

}  // namespace quarvel::ui
