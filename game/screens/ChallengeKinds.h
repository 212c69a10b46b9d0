// Installs the maker that builds each challenge kind from the career list's parameters.
#pragma once

void RegisterChallengeKinds();
