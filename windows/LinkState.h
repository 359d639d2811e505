// How the main window follows the link: a lost bridge shows the disconnected state, and
// while an exchange runs the controls that send are disabled, then given back; a firmware
// upgrade also holds the connection items and Upgrade Mode.
#pragma once

class TformMain;

// The controls of Disconnect's disconnected state: Scan and Connect back, the sending
// buttons and the parameter window's controls (when it is visible) disabled.
void show_disconnected_state(TformMain& form);

// Called once by the main window at creation; the hooks end with the window.
void watch_link(TformMain& form);
