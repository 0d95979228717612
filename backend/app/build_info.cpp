#include "app/build_info.h"
