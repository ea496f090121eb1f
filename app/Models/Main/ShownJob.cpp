#include "Models/Main/ShownJob.h"
