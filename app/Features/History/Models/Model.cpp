#include "Features/History/Models/Model.h"
