package android.graphics;

/** Stand-in for the platform's HDR gain map: the gain-map bitmap and the values that describe it. */
public final class Gainmap {
    private final Bitmap mGainmapContents;
    private final float[] mRatioMax = {1.0f, 1.0f, 1.0f};
    private final float[] mRatioMin = {1.0f, 1.0f, 1.0f};
    private final float[] mGamma = {1.0f, 1.0f, 1.0f};
    private final float[] mEpsilonHdr = {0.0f, 0.0f, 0.0f};
    private final float[] mEpsilonSdr = {0.0f, 0.0f, 0.0f};
    private float mDisplayRatioForFullHdr = 1.0f;
    private float mMinDisplayRatioForHdrTransition = 1.0f;

    public Gainmap(Bitmap gainmapContents) {
        mGainmapContents = gainmapContents;
    }

    public Bitmap getGainmapContents() {
        return mGainmapContents;
    }

    public void setRatioMax(float r, float g, float b) {
        set(mRatioMax, r, g, b);
    }

    public float[] getRatioMax() {
        return mRatioMax.clone();
    }

    public void setRatioMin(float r, float g, float b) {
        set(mRatioMin, r, g, b);
    }

    public float[] getRatioMin() {
        return mRatioMin.clone();
    }

    public void setGamma(float r, float g, float b) {
        set(mGamma, r, g, b);
    }

    public float[] getGamma() {
        return mGamma.clone();
    }

    public void setEpsilonHdr(float r, float g, float b) {
        set(mEpsilonHdr, r, g, b);
    }

    public float[] getEpsilonHdr() {
        return mEpsilonHdr.clone();
    }

    public void setEpsilonSdr(float r, float g, float b) {
        set(mEpsilonSdr, r, g, b);
    }

    public float[] getEpsilonSdr() {
        return mEpsilonSdr.clone();
    }

    public void setDisplayRatioForFullHdr(float ratio) {
        mDisplayRatioForFullHdr = ratio;
    }

    public float getDisplayRatioForFullHdr() {
        return mDisplayRatioForFullHdr;
    }

    public void setMinDisplayRatioForHdrTransition(float ratio) {
        mMinDisplayRatioForHdrTransition = ratio;
    }

    public float getMinDisplayRatioForHdrTransition() {
        return mMinDisplayRatioForHdrTransition;
    }

    private static void set(float[] target, float r, float g, float b) {
        target[0] = r;
        target[1] = g;
        target[2] = b;
    }
}
