#pragma once

// What the desktop knows this program by. The preferences file is found by the organisation and application
// names; the desktop entry (and so the launcher's icon and window grouping) by the desktop file name, which
// is also the icon's name in the icon theme; on X11 the window's WM_CLASS class is the application name,
// which the desktop entry's StartupWMClass repeats. The window icon serves desktops that read it from the
// window instead.
namespace AppIdentity {

inline constexpr auto kOrganisationName = "Quenvo";
inline constexpr auto kApplicationName = "VornaluxStudio";
inline constexpr auto kDesktopFileName = "com.quenvo.VornaluxStudio";

// Call once, right after the application object exists and before the first window.
void apply();

} // namespace AppIdentity
