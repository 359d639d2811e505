// The driver backend around the in-process simulated pedal.
#pragma once

#include "d2xx/Backend.h"

std::unique_ptr<D2xxBackend> make_simulated_backend(bool startInBootloader);
