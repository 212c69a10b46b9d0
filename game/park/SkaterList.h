// Every skater added to the world, in the order they were added.
#pragma once

#include <vector>

class CSkater;

std::vector<CSkater*>& GetSkaterList();
