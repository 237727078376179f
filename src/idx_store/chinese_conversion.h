// Simplified and traditional Chinese conversion through OpenCC, one converter per direction.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vorlix::idx_store {

// Shared by every thread without a lock: the OpenCC converter is built on the first
// conversion (once, whichever thread asks first) and only read afterwards.
class ChineseConverter {
  public:
    // `config` names an OpenCC configuration ("t2s.json", "s2t.json"), found in OpenCC's data
    // folder.
    explicit ChineseConverter(std::string config);
    ChineseConverter(ChineseConverter&&) noexcept;
    ChineseConverter& operator=(ChineseConverter&&) noexcept;
    ~ChineseConverter();

    // The converted form of valid UTF-8 text. Converts nothing, after one Error line, when
    // OpenCC cannot load its configuration.
    std::string convert(std::string_view text) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vorlix::idx_store
