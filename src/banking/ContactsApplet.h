// Runs the control-panel applet in which users maintain their contacts. It is an outside component.
#pragma once

// Returns when the user closes it. Throws E_FAIL when it is missing or refuses to start.
void RunContactsApplet();
