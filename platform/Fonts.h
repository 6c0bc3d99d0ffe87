// Fonts: maps the font families the forms name to free fonts of close metrics.
#pragma once

namespace tarvik {

// Call once after the application object exists: "MS Sans Serif", "Tahoma", "Small Fonts" and
// "Courier New" resolve to installed free fonts of similar width.
void InstallFontSubstitutions();

} // namespace tarvik
