#include "d2xx/SimulatedBackend.h"

std::unique_ptr<D2xxBackend> make_simulated_backend(bool) { return nullptr; }
