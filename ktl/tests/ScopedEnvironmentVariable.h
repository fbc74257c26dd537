#pragma once

// Sets or unsets one environment variable for a scope and puts back what was
// there before.

#include <cstdlib>
#include <optional>
#include <string>

class ScopedEnvironmentVariable {
public:
    // A null value unsets the variable.
    ScopedEnvironmentVariable(const char* name, const char* value)
        : m_name(name)
    {
        if (const char* previous = getenv(name))
            m_saved = previous;
        set(value);
    }

    ~ScopedEnvironmentVariable()
    {
        set(m_saved ? m_saved->c_str() : nullptr);
    }

    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

    void set(const char* value)
    {
        if (value)
            setenv(m_name.c_str(), value, 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_saved;
};
