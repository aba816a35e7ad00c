#pragma once

#include <string>

#include "app/palette.hpp"

namespace vortelin {

// What a button shows and whether it takes clicks; decided by a model, drawn by the UI.
struct ButtonLook {
    std::string text;
    Rgb fill;
    bool enabled = false;
    friend bool operator==(const ButtonLook&, const ButtonLook&) = default;
};

}  // namespace vortelin
