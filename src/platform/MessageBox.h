// Modal message boxes. With a display they are Qt's; without one the box is written to standard
// error and answered with its default button.
#pragma once
#include <string>

namespace starsail {

enum class BoxIcon { None, Information, Question, Warning, Critical };
enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

BoxAnswer ShowMessageBox(const std::string& text, const std::string& title, BoxButtons buttons, BoxIcon icon,
                         BoxAnswer defaultAnswer = BoxAnswer::Ok);
// True when boxes can be shown on a screen (not the offscreen or minimal platform).
bool CanShowDialogs();

// Tests answer boxes here instead of a person: set it, and every box calls it (with its text and
// title) instead of showing itself.
using BoxResponder = BoxAnswer (*)(const std::string& text, const std::string& title);
void SetBoxResponder(BoxResponder responder);

}  // namespace starsail
