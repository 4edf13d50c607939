package android.graphics;

/** Stand-in for the platform's colour object: the components of its colour space, alpha last. */
public final class Color {
    private final float[] mComponents;

    private Color(float[] components) {
        mComponents = components.clone();
    }

    public static Color valueOf(float r, float g, float b, float a) {
        return new Color(new float[] {r, g, b, a});
    }

    /** A colour of a colour space with components.length - 1 channels (an RGB space has 3, CMYK 4). */
    public static Color valueOf(float[] components) {
        return new Color(components);
    }

    public float[] getComponents() {
        return mComponents.clone();
    }

    public int getComponentCount() {
        return mComponents.length;
    }

    public float alpha() {
        return mComponents[mComponents.length - 1];
    }
}
