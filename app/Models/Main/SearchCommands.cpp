/*
 * Provides the single shared instance, constructed on first use.
 */
#include "Models/Main/SearchCommands.h"

SearchCommands& SearchCommands::shared()
{
    static SearchCommands commands;
    return commands;
}
