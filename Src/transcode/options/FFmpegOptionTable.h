// The transcoder's option table: every key it knows and what the key does.
// Keys not in the table are generic options (FFmpegGenericOptions.h).
#pragma once

#include <string>
#include <vector>

namespace vidora {

class TFFmpegOptions;

// Performs one option; throws FFmpegException on a rejected value.
using TOptionHandler = void (*)(TFFmpegOptions& options, const std::string& key,
                                const std::string& value);

// The handler of key (matched exactly), or nullptr for a generic option.
TOptionHandler FindOptionHandler(const std::string& key);

// Every key of the table.
std::vector<std::string> OptionTableKeys();

}  // namespace vidora
