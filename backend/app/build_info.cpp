#include "backend/app/build_info.h"
