#pragma once

#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

// Sets or removes environment variables for one scope and puts back what they were after it.
class ScopedEnvironment {
public:
    // Each variable given a value is set to it; each given nothing is removed.
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& variables)
    {
        for (const auto& [name, value] : variables) {
            const char* previous = getenv(name.c_str());
            mPrevious[name] = previous ? std::optional<std::string>(previous) : std::nullopt;
            apply(name, value);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : mPrevious)
            apply(name, value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    static void apply(const std::string& name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }

    std::map<std::string, std::optional<std::string>> mPrevious;
};
