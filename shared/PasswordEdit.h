// PasswordEdit: makes a line edit hide its text with one "*" per character.
#pragma once

class QLineEdit;

namespace tarvik {

// Sets edit to password mode with "*" as the mask, whatever the platform style draws by default.
void UseStarPassword(QLineEdit *edit);

} // namespace tarvik
