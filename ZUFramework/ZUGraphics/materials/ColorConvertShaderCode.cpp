/*
 * Builds GLSL source as strings: small functions that decode, scale, change gamut, tone-map and
 * encode a colour, then chains that call them, then composites that join definitions with callees
 * ahead of callers, as GLSL needs. The strings are initialised from top to bottom, so a piece has
 * to stay above the composites that read it. sdrToHdrFunc and sdrToHlgFunc both define sdrToHdr,
 * and hdrToSdrFunc and hlgToSdrFunc both define hdrToSdr, so one shader can take only one of each
 * pair.
 */
#include "ColorConvertShaderCode.h"

namespace ColorConvertShaderCode {

namespace {

// A per-channel float function and its vec3 overload.
std::string perChannel(const char* name, const char* floatBody) {
    return std::string("float ") + name + "(float v){" + floatBody + "}vec3 " + name + "(vec3 c){return vec3(" +
           name + "(c.r)," + name + "(c.g)," + name + "(c.b));}";
}

// The uniform's name differs per piece, so several scales can sit in one shader without clashing.
std::string scaleBy(const char* name, const char* uniform) {
    return std::string("uniform float ") + uniform + ";vec3 " + name + "(vec3 rgb){return rgb*" + uniform + ";}";
}

// y = x^(K+1) + Σ C(K+1, k)·P_k·x^k·(1−x)^(K+1−k), evaluated incrementally, with the binomials as literals.
std::string bezier(int anchors) {
    const std::string k = std::to_string(anchors);
    // The zero-padded name has to match the one toneMapHdr10Plus writes into its calls.
    const std::string name = std::string("APPLY_ST2094_40_BZ") + (anchors < 10 ? "0" : "") + k;
    // Multiplying by m turns one term's powers into the next, so no term needs its own pow. At x =
    // 1 m is set to 0 instead of dividing by zero; the terms vanish and the result is 1.
    std::string text = "float " + name + "(float x){float d=1.0-x;float m=d>0.0?x/d:0.0;float term=x*pow(d," + k +
                       ".0);float accum=pow(x," + std::to_string(anchors + 1) + ".0);";
    double binomial = 1.0;  // C(K+1, 0)
    for (int i = 1; i <= anchors; ++i) {
        // Multiplying before dividing keeps each step a whole number, so the cast below loses
        // nothing: three anchors give 4, 6 and 4. At x = 0.5 with anchors 0.25, 0.5 and 0.75 the
        // sum is 0.0625 + 0.0625 + 0.1875 + 0.1875 = 0.5.
        binomial = binomial * (anchors + 2 - i) / i;
        text += "accum+=uDynamicCurve[" + std::to_string(i - 1) + "]*term*" +
                std::to_string(static_cast<long long>(binomial)) + ".0;";
        if (i < anchors) text += "term*=m;";
    }
    return text + "return accum;}";
}

// Scales the three channels by one ratio taken from the largest, which keeps their proportions.
// With the knee at (0.25, 0.5), n = 0.125 maps to 0.25, a ratio of 2; n = 0.625 gives x = 0.5 and,
// for y = 0.5, maps to 0.75, a ratio of 1.2. Since n is above 0, a knee of 0 never reaches the
// first division; since n is at most 1, a knee of 1 never reaches the second.
std::string toneMapHdr10Plus() {
    std::string text =
        "vec3 toneMapHDR10Plus(vec3 rgb){float n=clamp(max(rgb.r,max(rgb.g,rgb.b)),0.0,1.0);float ratio=1.0;"
        "if(n>0.0){float nn;if(n<=uDynamicKneeX){nn=(uDynamicKneeY/uDynamicKneeX)*n;}else{"
        "float x=(n-uDynamicKneeX)/(1.0-uDynamicKneeX);float y;";
    for (int k = 3; k <= 15; ++k) {
        text += std::string(k == 3 ? "" : "else ") + "if(uDynamicCurveSize==" + std::to_string(k) +
                ")y=APPLY_ST2094_40_BZ" + (k < 10 ? "0" : "") + std::to_string(k) + "(x);";
    }
    // A curve size outside 3 to 15 falls back to a straight line from the knee to (1, 1).
    return text + "else y=x;nn=uDynamicKneeY+(1.0-uDynamicKneeY)*y;}ratio=nn/n;}return rgb*ratio;}";
}

std::string toneMapper() {
    std::string text =
        "uniform bool uEnableHDR10Plus;uniform float uStaticCurvePR;uniform float uStaticCurveGA;"
        "uniform float uStaticCurveAL;uniform float uStaticCurveBE;uniform int uDynamicCurveSize;"
        "uniform float uDynamicCurve[15];uniform float uDynamicKneeX;uniform float uDynamicKneeY;"
        "vec3 toneMapHDR10(vec3 rgb){float L=clamp(max(rgb.r,max(rgb.g,rgb.b)),0.0,1.0);float E1=min(1.0,L);"
        "float ratio=1.0;if(E1>uStaticCurvePR)ratio=(uStaticCurveBE-uStaticCurveGA/(E1-uStaticCurveAL))/"
        "max(1e-6,L);return rgb*ratio;}";
    for (int k = 3; k <= 15; ++k) text += bezier(k);
    text += toneMapHdr10Plus();
    // The tone curve runs between the two matrices, on linear P3 values, and the bool picks the
    // dynamic or the static one.
    text +=
        "vec3 gamutFromBT2020toBT709(vec3 rgb){"
        "const mat3 toP3=mat3(1.343578,-0.065297,0.002822,-0.282180,1.075788,-0.019599,-0.061399,-0.010490,"
        "1.016777);"
        "const mat3 toBT709=mat3(1.224940,-0.042057,-0.019638,-0.224940,1.042057,-0.078636,0.0,0.0,1.098273);"
        "vec3 p3=toP3*rgb;p3=uEnableHDR10Plus?toneMapHDR10Plus(p3):toneMapHDR10(p3);return toBT709*p3;}";
    return text;
}

// Y from BT.2020 weights; at Y = 0 the colour is black and stays so (a power of 0 with a negative exponent
// would make it NaN).
std::string ootf(const char* name, const char* uniform, const char* exponent) {
    // The exponent is spliced in as text, which lets one body serve both directions. For a gamma
    // of 1.2 the forward factor is Y^0.2 and the inverse Y^(-0.1667); a gamma of 1 makes both
    // factors 1.
    return std::string("uniform float ") + uniform + ";vec3 " + name +
           "(vec3 rgb){float Y=dot(rgb,vec3(0.2627,0.6780,0.0593));if(Y<=0.0)return rgb;return rgb*pow(Y," +
           exponent + ");}";
}

}  // namespace

const std::string deGamma_22 = perChannel("deGamma_22", "return clamp(pow(max(v,0.0),2.2),0.0,1.0);");
// The inner max keeps black from going negative under the fractional power. An input of 1 decodes
// to 1, which stands for 10000 nits.
const std::string deGamma_PQ = perChannel(
    "deGamma_PQ",
    "const float m1=2610.0/4096.0/4.0;const float m2=2523.0/4096.0*128.0;const float c1=3424.0/4096.0;"
    "const float c2=2413.0/4096.0*32.0;const float c3=2392.0/4096.0*32.0;"
    "float t=pow(clamp(v,0.0,1.0),1.0/m2);t=max(t-c1,0.0)/(c2-c3*t);return clamp(pow(t,1.0/m1),0.0,1.0);");
// The two branches meet at v = 0.5, where 0.25 / 3 equals 1/12, the switch point of gamma_HLG.
const std::string deGamma_HLG = perChannel(
    "deGamma_HLG",
    "const float a=0.17883277;const float b=0.28466892;const float c=0.55991073;"
    "float r=v<=0.5?v*v/3.0:(exp((v-c)/a)+b)/12.0;return clamp(r,0.0,1.0);");
const std::string gamma_22 = perChannel("gamma_22", "return clamp(pow(max(v,0.0),1.0/2.2),0.0,1.0);");
// v has to be non-negative, since it goes into pow unclamped. sdrToHdr meets this with a
// non-negative scale: deGamma_22 clamps and the BT.709 to BT.2020 coefficients are all positive.
const std::string gamma_PQ = perChannel(
    "gamma_PQ",
    "const float m1=2610.0/4096.0/4.0;const float m2=2523.0/4096.0*128.0;const float c1=3424.0/4096.0;"
    "const float c2=2413.0/4096.0*32.0;const float c3=2392.0/4096.0*32.0;"
    "float t=pow(v,m1);t=(c1+c2*t)/(1.0+c3*t);return clamp(pow(t,m2),0.0,1.0);");
const std::string gamma_HLG = perChannel(
    "gamma_HLG",
    "const float a=0.17883277;const float b=0.28466892;const float c=0.55991073;"
    "float r=v<=1.0/12.0?sqrt(3.0*max(v,0.0)):a*log(12.0*v-b)+c;return clamp(r,0.0,1.0);");
const std::string inputScale = scaleBy("inputScale", "uInputScale");
const std::string outputScale = scaleBy("outputScale", "uOutputScale");
const std::string inputScaleUp = scaleBy("inputScaleUp", "uInputScaleUp");
const std::string outputScaleUp = scaleBy("outputScaleUp", "uOutputScaleUp");
const std::string inputScaleDown = scaleBy("inputScaleDown", "uInputScaleDown");
const std::string outputScaleDown = scaleBy("outputScaleDown", "uOutputScaleDown");
const std::string inputOOTF = ootf("inputOOTF", "uInputOOTF", "uInputOOTF-1.0");
const std::string outputOOTF = ootf("outputOOTF", "uOutputOOTF", "(1.0-uOutputOOTF)/uOutputOOTF");
const std::string gamutFromBT709toBT2020 =
    "vec3 gamutFromBT709toBT2020(vec3 rgb){const mat3 m=mat3(0.627404,0.069097,0.016391,0.329283,0.919540,"
    "0.088013,0.043313,0.011362,0.895595);return m*rgb;}";
// GLSL fills matrices by column, so the first three numbers are red's share in each output. The
// negative coefficients can push saturated colours below 0, which gamma_22 clamps.
const std::string gamutFromBT2020toBT709 =
    "vec3 gamutFromBT2020toBT709(vec3 rgb){const mat3 m=mat3(1.660491,-0.124551,-0.018151,-0.587641,1.132900,"
    "-0.100579,-0.072850,-0.008349,1.118730);return m*rgb;}";
const std::string gamutToneMapHdr10 = toneMapper();
const std::string sdrToHdrFunc =
    "vec3 sdrToHdr(vec3 rgb){return gamma_PQ(outputScaleUp(gamutFromBT709toBT2020(deGamma_22(rgb))));}";
// Which gamutFromBT2020toBT709 this calls depends on the text joined before it: in hdrToSdr it is
// the tone-mapping one, after toneHdr the plain matrix.
const std::string hdrToSdrFunc =
    "vec3 hdrToSdr(vec3 rgb){return gamma_22(clamp(outputScaleDown(gamutFromBT2020toBT709(inputScaleDown("
    "deGamma_PQ(rgb)))),0.0,1.0));}";
const std::string sdrToHlgFunc =
    "vec3 sdrToHdr(vec3 rgb){return gamma_HLG(outputOOTF(clamp(outputScaleUp(gamutFromBT709toBT2020("
    "deGamma_22(rgb))),0.0,1.0)));}";
const std::string hlgToSdrFunc =
    "vec3 hdrToSdr(vec3 rgb){return gamma_22(gamutFromBT2020toBT709(inputOOTF(deGamma_HLG(rgb))));}";

const std::string sdrToHdr = deGamma_22 + gamutFromBT709toBT2020 + outputScaleUp + gamma_PQ + sdrToHdrFunc;
const std::string hdrToSdr = deGamma_PQ + inputScaleDown + gamutToneMapHdr10 + outputScaleDown + gamma_22 + hdrToSdrFunc;
const std::string sdrToHlg =
    deGamma_22 + gamutFromBT709toBT2020 + outputScaleUp + outputOOTF + gamma_HLG + sdrToHlgFunc;
const std::string hlgToSdr = deGamma_HLG + inputOOTF + gamutFromBT2020toBT709 + gamma_22 + hlgToSdrFunc;
const std::string toneHdr = deGamma_22 + gamutFromBT709toBT2020 + gamma_PQ + inputScale + outputScale + deGamma_PQ +
                            gamutFromBT2020toBT709 + gamma_22;
const std::string toneHlg = deGamma_22 + gamutFromBT709toBT2020 + outputOOTF + gamma_HLG + outputScale + deGamma_HLG +
                            inputOOTF + gamutFromBT2020toBT709 + gamma_22;
// The filter texts leave out the transfer and gamut functions their chains call, so they have to
// follow a text that defines them, as toneHdr does for filterHdr and toneHlg for filterHlg.
const std::string filterHdr = inputScaleDown + outputScaleDown + outputScaleUp + hdrToSdrFunc + sdrToHdrFunc;
const std::string filterHlg = outputScaleUp + hlgToSdrFunc + sdrToHlgFunc;

}  // namespace ColorConvertShaderCode
