// The system's module state as the test process had it before the first test, put back
// before every test, so that a suite passes run whole and in any order.
#pragma once

// Takes the snapshot and registers the listener that puts it back; call once, before the
// tests run.
void keep_module_state_between_tests();
