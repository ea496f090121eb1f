/*
 * Creates the shared request object on first use and never deletes it.
 */
#include "Models/Export/ExportPreviewRequests.h"

ExportPreviewRequests& ExportPreviewRequests::shared()
{
    static ExportPreviewRequests* requests = new ExportPreviewRequests;
    return *requests;
}
