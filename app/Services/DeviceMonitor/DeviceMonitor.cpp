#include "Services/DeviceMonitor/DeviceMonitor.h"
