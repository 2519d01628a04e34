#pragma once

#include "ActionEA.h"

#include <optional>
#include <string>

// Savrano Pro: runs one of the product's scripts, or opens the product.
class ActionKaltorSavranoPro : public ActionEA {
public:
    static constexpr const char* kIdentifier = "com.Zerva.EventsActions.KaltorKSP";

    ActionKaltorSavranoPro();

    // Launches the script named by the option (letter case ignored); opens Savrano Pro when the
    // option names no script, the empty option included. Nothing when the plug-in cannot be
    // loaded.
    void execute(const std::vector<std::string>& vector) override;
    // The names of the product's scripts, in the product's order.
    void arguments() override;
};
