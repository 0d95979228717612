#include "backend/build_info.h"
