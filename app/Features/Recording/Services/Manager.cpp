#include "Features/Recording/Services/Manager.h"
