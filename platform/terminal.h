#pragma once
// Whether the standard streams are attached to an interactive terminal.

namespace platform {

bool stdin_is_terminal();
bool stderr_is_terminal();

} // namespace platform
