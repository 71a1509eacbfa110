#pragma once

#include <QComboBox>
#include <filesystem>
#include <string>
#include <vector>

#include "borrowed_port.h"
#include "link_rows.h"
#include "platform/clock.h"
#include "platform/message_boxes.h"
#include "platform/request_pump.h"
#include "platform/sound.h"
#include "simcar/simulated_car.h"
#include "simcar/simulated_elm327.h"
#include "ui/main_window.h"

namespace quarvel::test {

// The main window's services for Demo with both simulated peers behind it: `car` behind the
// K-line cable, `adapter` behind the ELM327; no serial ports found on the machine; the values
// file and the settings in `dir`, no runs kept.
inline ui::MainWindowServices demoServices(Clock& clock, RequestPump& events, Sound& sound,
                                           MessageBoxes& boxes, SimulatedCar& car,
                                           SimulatedElm327& adapter,
                                           const std::filesystem::path& dir) {
    return ui::MainWindowServices{
        .clock = clock,
        .events = &events,
        .sound = sound,
        .boxes = boxes,
        .links = linksOver(
            clock, [&car](const std::string&) { return BorrowedPort::of(car); },
            [&adapter](const std::string&) { return BorrowedPort::of(adapter); }),
        .listPorts = [](std::vector<std::string>&) {},
        .valuesFile = dir / "measured_values.txt",
        .settingsFile = dir / "quarvel.ini",
    };
}

// Demo chosen as the port and the ELM327 as its adapter, as the user does it: the adapter box
// acts on the user's choice (activated), not on its index changing.
inline void chooseDemoOverElm327(ui::MainWindow& form) {
    form.portSelector->setCurrentIndex(form.portSelector->findText("Demo"));
    const int elm327 = form.adapterSelector->findText("ELM327");
    form.adapterSelector->setCurrentIndex(elm327);
    emit form.adapterSelector->activated(elm327);
}

}  // namespace quarvel::test
