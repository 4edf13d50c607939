package android.view;

/** Stand-in for the platform's window surface: `mNativeObject` is the handle of the native surface behind it. */
public class Surface {
    private long mNativeObject;

    public Surface() {}

    /** A surface over the native surface with this handle (0 for none). */
    public Surface(long nativeObject) {
        mNativeObject = nativeObject;
    }

    public boolean isValid() {
        return mNativeObject != 0;
    }

    public void release() {
        mNativeObject = 0;
    }
}
