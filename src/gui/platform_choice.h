#pragma once

namespace hotkeys {

// Platform choices that must be made before the application object exists. Call at the start of
// main(). On Windows it picks the font engine (see platform_choice.cpp); elsewhere it does
// nothing.
void choose_platform_defaults();

// The platform Qt is asked for on Windows when QT_QPA_PLATFORM does not name one.
const char* windows_platform_default();

} // namespace hotkeys
