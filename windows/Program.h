// Program start: the five windows, created in their designed order.
#pragma once

// Creates formMain (whose creation step runs first), formFirmwareUpgrade, formPrint,
// formFXParameters and formFXInfo; all hidden.
void create_windows();
void destroy_windows();
