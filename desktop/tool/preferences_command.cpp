// orvane-launcher-tool preferences [--smooth-motion on|off] [--auto-scale on|off]
//
// Applies the given settings with the launcher's own setters, then prints both settings
// as read back from the player's preferences file. A failed save is reported on
// standard error and makes the exit code 1; the values printed are those stored.

#include <iostream>
#include <optional>

#include "commands.hpp"
#include "launcher/settings/preferences.hpp"

namespace tool {

int preferences_command(const Arguments& arguments) {
    std::optional<bool> smooth_motion;
    std::optional<bool> auto_scale;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        std::string value;
        std::string name = option;
        if (auto equals = option.find('='); equals != std::string::npos) {
            name = option.substr(0, equals);
            value = option.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            return usage_error(option + " needs on or off");
        }
        std::optional<bool>* target = name == "--smooth-motion" ? &smooth_motion
                                      : name == "--auto-scale"  ? &auto_scale
                                                                : nullptr;
        if (target == nullptr) return usage_error("unknown option " + name);
        if (value != "on" && value != "off") return usage_error(name + " takes on or off, not \"" + value + "\"");
        *target = value == "on";
    }

    int status = 0;
    if (smooth_motion) {
        if (Status saved = preferences::set_smooth_motion(*smooth_motion); !saved) {
            std::cerr << "orvane-launcher-tool: Couldn't save Smooth Motion: " << saved.error() << '\n';
            status = 1;
        }
    }
    if (auto_scale) {
        if (Status saved = preferences::set_auto_scale(*auto_scale); !saved) {
            std::cerr << "orvane-launcher-tool: Couldn't save Lower resolution when slow: " << saved.error() << '\n';
            status = 1;
        }
    }
    // In the documented order, which the sorted objects of print_json would not keep.
    nlohmann::ordered_json read_back;
    read_back["smooth_motion"] = preferences::smooth_motion();
    read_back["auto_scale"] = preferences::auto_scale();
    std::cout << read_back.dump() << '\n';
    return status;
}

}  // namespace tool
