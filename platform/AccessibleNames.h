// AccessibleNames: the names assistive tools announce, where Qt's own would mislead.
#pragma once

namespace tarvik {

// From here on, a drop-down list that has an accessible name is announced by that name, its
// choice being its value. Qt on Linux announces a drop-down list by its current choice
// ("General Question") whatever name it was given, so a screen reader never says what the list
// is for. Once is enough; further calls do nothing.
void NameDropDownListsByAccessibleName();

} // namespace tarvik
