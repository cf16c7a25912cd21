#pragma once
#include <string>

namespace http_status {

// "401 Unauthorized": the code and its standard reason phrase, as users see a
// refusal; a code without a registered phrase is shown alone.
std::string text(long code);

}  // namespace http_status
