#pragma once

class QAbstractButton;
class QWidget;

// What assistive technology (screen readers over AT-SPI or the macOS accessibility API) is told about the
// client's own controls where Qt's defaults tell it the wrong thing. A checkable button reads as a check box
// whose one action, "Toggle", flips it without running what a click runs; the items below read as what they
// are, and their action does exactly what a click does.
namespace AccessibleRoles {

// Registers the client's accessibility factory; calling it again does nothing. The marks below take effect
// for widgets whose accessible object is made after it (in the client: all of them).
void install();

// A navigation item that shows its page: a page tab, selected while its page is shown, whose action
// navigates.
void markAsPageTab(QAbstractButton* button);
// One choice of an exclusive group (platform, ratio, template…): a radio button whose action selects it.
void markAsChoice(QAbstractButton* button);
// A button that opens a menu: the menu, while open, is its accessible child, so it is part of the tree. The
// menu must be a child widget of the button, or the menu of a tool button.
void markAsMenuButton(QAbstractButton* button);

} // namespace AccessibleRoles
