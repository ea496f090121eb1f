/*
 * Creates the shared object on first use and returns it after.
 */
#include "Screens/Main/Models/SearchCommands.h"

SearchCommands& SearchCommands::shared()
{
    static SearchCommands commands;
    return commands;
}
