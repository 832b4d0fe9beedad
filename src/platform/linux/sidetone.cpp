#include "platform/backend.h"

namespace backend {

void sidetone(bool, double) {}

}  // namespace backend
