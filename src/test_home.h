// Tests only: environment variables set for one test, and a temporary HOME whose data folder
// exists, as it does once logging has started.
#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/directory/test_temp_folder.h"

#include "src/utils.h"

namespace vorlix::testing {

// Sets (or, with nullopt, unsets) one variable and restores it afterwards; TZ takes effect
// at once.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) {
            old_ = old;
        }
        apply(value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() { apply(old_); }

  private:
    void apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
        if (name_ == "TZ") {
            ::tzset();
        }
    }

    std::string name_;
    std::optional<std::string> old_;
};

class TempHome {
  public:
    TempHome() : home_("HOME", folder_.path().string()) {
        std::filesystem::create_directories(utils::data_dir());
    }
    std::string home() const { return folder_.path().string(); }
    std::string data_dir() const { return utils::data_dir(); }

  private:
    quarrix::TestTempFolder folder_;
    ScopedEnv home_;
};

}  // namespace vorlix::testing
