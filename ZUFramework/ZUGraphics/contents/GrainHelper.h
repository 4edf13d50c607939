// The film-grain strength rules of the filters.
#pragma once

namespace ZUGraphics {

class GrainHelper {
public:
    // 0.95 for 0, 1.0 for 1, 0.9 for 2, else 0.8.
    static float GetGrainSize(float size);
    // Levels 0 to 5 give 4, 2, 3, 4, 5, 6; any other level 7.
    static float GetGrainIntensity(int level);
    // A level factor (4, 2, 4, 6, 7, 8 for levels 0 to 5, else 10) × value / divisor.
    static float GetGrainStrength(float value, int level, float divisor);
    // grain × defaultIntensity / power.
    static float GetGrainStrength(float grain, float defaultIntensity, float power);
    // 36 for type 0 and level 0; else by type (1, 2, other) and level 1 to 5, with a value per type outside that.
    static float GetDefaultGrainStrength(int type, int level);
};

}  // namespace ZUGraphics
