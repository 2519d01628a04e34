#pragma once

#include "ActionEA.h"

// Copiola: runs one of the product's scripts.
class ActionKaltorCopiola : public ActionEA {
public:
    static constexpr const char* kIdentifier = "com.Zerva.EventsActions.KaltorKCO";

    ActionKaltorCopiola();

    // Launches the script named by the option (letter case ignored); nothing without an option,
    // when the option names no script, or when the plug-in cannot be loaded.
    void execute(const std::vector<std::string>& vector) override;
    // The names of the product's scripts, in the product's order.
    void arguments() override;
};
