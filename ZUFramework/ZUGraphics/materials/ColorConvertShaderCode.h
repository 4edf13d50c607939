// GLSL texts for colour-space work that the HDR-aware materials splice into the declarations of their fragment
// shaders: transfer functions (gamma 2.2, ST 2084 PQ, BT.2100 HLG) both ways, uniform-driven scales, the HLG
// OOTF and its inverse, the BT.709 / BT.2020 gamut matrices, the HDR10 / HDR10+ tone mapper, and the conversion
// composites. Built once at static initialisation (pieces first, then composites) and never changed; each piece
// ends in '}' so that the joins are valid GLSL. The uniforms they declare are set by the materials using them.
#pragma once

#include <string>

namespace ColorConvertShaderCode {

// Pieces.
extern const std::string deGamma_22;
extern const std::string deGamma_PQ;
extern const std::string deGamma_HLG;
extern const std::string gamma_22;
extern const std::string gamma_PQ;
extern const std::string gamma_HLG;
extern const std::string inputScale;
extern const std::string outputScale;
extern const std::string inputScaleUp;
extern const std::string outputScaleUp;
extern const std::string inputScaleDown;
extern const std::string outputScaleDown;
extern const std::string inputOOTF;
extern const std::string outputOOTF;
extern const std::string gamutFromBT709toBT2020;
extern const std::string gamutFromBT2020toBT709;
// Defines toneMapHDR10, APPLY_ST2094_40_BZ03 … BZ15, toneMapHDR10Plus and a tone-mapping
// gamutFromBT2020toBT709; never joined with the plain gamutFromBT2020toBT709.
extern const std::string gamutToneMapHdr10;
extern const std::string sdrToHdrFunc;
extern const std::string hdrToSdrFunc;
extern const std::string sdrToHlgFunc;
extern const std::string hlgToSdrFunc;

// Composites.
extern const std::string sdrToHdr;
extern const std::string hdrToSdr;
extern const std::string sdrToHlg;
extern const std::string hlgToSdr;
extern const std::string toneHdr;
extern const std::string toneHlg;
extern const std::string filterHdr;
extern const std::string filterHlg;

}  // namespace ColorConvertShaderCode
