// The characters' pack "Units.sss" of our stand-in scene: the family's posing and walking
// characters (skinned bodies modelled at 100 times the scene's scale), their pose dummies, the
// doors and the walk and run paths the character scripts name. It owns those names and places.
#pragma once

#include <string>

class UnitsScene
{
public:
    static std::string Pack();
};
