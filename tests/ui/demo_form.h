#pragma once

#include <QComboBox>
#include <filesystem>
#include <string>
#include <vector>

#include "borrowed_port.h"
#include "link_rows.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/message_boxes.h"
#include "platform/sound.h"
#include "simcar/simulated_car.h"
#include "simcar/simulated_elm327.h"
#include "ui/iso.h"

namespace quarvel::test {

// The main window's services for Demo with both simulated peers behind it: `car` behind the
// K-line cable, `adapter` behind the ELM327; no serial ports found on the machine; the values
// file and the settings in `dir`, no runs kept.
inline ui::Form1Services demoServices(Clock& clock, EventPump& events, Sound& sound,
                                      MessageBoxes& boxes, SimulatedCar& car,
                                      SimulatedElm327& adapter, const std::filesystem::path& dir) {
    return ui::Form1Services{
        .clock = clock,
        .events = events,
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
inline void chooseDemoOverElm327(ui::TForm1& form) {
    form.ComboBox1->setCurrentIndex(form.ComboBox1->findText("Demo"));
    const int elm327 = form.ComboBox2->findText("ELM327");
    form.ComboBox2->setCurrentIndex(elm327);
    emit form.ComboBox2->activated(elm327);
}

}  // namespace quarvel::test
