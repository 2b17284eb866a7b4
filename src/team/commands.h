/*
 * Declares the single entry point that adds the team commands.
 */
#pragma once

namespace parcelory::app {
class CommandRegistry;
}

namespace parcelory::team {

void register_team_commands(app::CommandRegistry& registry);

}  // namespace parcelory::team
