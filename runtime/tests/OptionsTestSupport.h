#pragma once

#include "ktl/core/Allocation.h"
#include "ktl/text/String.h"
#include "ktl/text/StringBuilder.h"
#include "runtime/options/Options.h"
#include "runtime/options/OptionsInternal.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace ZVN {

// The builder's text as the data log would print it: UTF-8.
inline std::string builtText(StringBuilder& builder)
{
    CString text = builder.toString().utf8();
    return std::string(text.data(), text.length());
}

// The text an option's value prints as in a dump.
inline std::string valueText(OptionID id, const void* value)
{
    StringBuilder builder;
    Options::appendOptionValue(builder, id, value);
    return builtText(builder);
}

inline std::string valueText(OptionID id)
{
    return valueText(id, Options::slot(id));
}

inline OptionID optionNamed(const char* name)
{
    auto id = Options::findOption(name, strlen(name));
    EXPECT_TRUE(id.has_value()) << name;
    return id.value_or(0);
}

inline std::string valueText(const char* name)
{
    return valueText(optionNamed(name));
}

// Sets environment variables for the life of the object, then restores what
// was there before.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> variables)
    {
        for (auto& [name, value] : variables)
            set(name, value);
    }
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->hadValue)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const char* name, const char* value)
    {
        const char* old = getenv(name);
        m_saved.push_back({ name, old ? old : "", !!old });
        setenv(name, value, 1);
    }

private:
    struct Saved {
        std::string name;
        std::string value;
        bool hadValue;
    };
    std::vector<Saved> m_saved;
};

// Every test starts from freshly initialised options without the environment
// and leaves the process's options as it found them.
class OptionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedRecord = g_config.options;
        m_savedRestrictedOptionsAllowed = g_config.restrictedOptionsAllowed;
        m_savedEnvironmentOptionsDisabled = g_config.environmentOptionsDisabled;
        memcpy(m_savedOverridden, Options::overriddenOptions(), sizeof(m_savedOverridden));
        m_savedDefaults = Options::defaultOptionValues();
        Options::defaultOptionValues() = nullptr;
        initializeWithoutEnvironment();
    }

    void TearDown() override
    {
        if (Options::defaultOptionValues())
            freeMemory(Options::defaultOptionValues());
        Options::defaultOptionValues() = m_savedDefaults;
        memcpy(Options::overriddenOptions(), m_savedOverridden, sizeof(m_savedOverridden));
        g_config.options = m_savedRecord;
        g_config.restrictedOptionsAllowed = m_savedRestrictedOptionsAllowed;
        g_config.environmentOptionsDisabled = m_savedEnvironmentOptionsDisabled;
        // A test may have decided the processor count under its own
        // KTL_numberOfProcessorCores; the next initialisation decides again.
        forgetNumberOfProcessorCoresForTesting();
    }

    static void initializeWithoutEnvironment(OptionsInitializationCallback callback = {})
    {
        g_config.environmentOptionsDisabled = 1;
        Options::initialize(callback);
        g_config.environmentOptionsDisabled = 0;
    }

    static void initializeWithEnvironment(OptionsInitializationCallback callback = {})
    {
        g_config.environmentOptionsDisabled = 0;
        Options::initialize(callback);
    }

private:
    OptionsRecord m_savedRecord;
    uint8_t m_savedRestrictedOptionsAllowed { 0 };
    uint8_t m_savedEnvironmentOptionsDisabled { 0 };
    uint64_t m_savedOverridden[Options::numberOfOverriddenWords];
    OptionValues* m_savedDefaults { nullptr };
};

} // namespace ZVN
