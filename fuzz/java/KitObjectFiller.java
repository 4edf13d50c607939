package fuzzsupport;

import java.lang.reflect.Array;
import java.lang.reflect.Constructor;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.lang.reflect.ParameterizedType;
import java.lang.reflect.Type;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * Builds one of the kit's objects from fuzz input: the first byte picks the class, a public constructor is called
 * with arguments made from the input, then every public field the class and its parents declare is set from the
 * input in turn, the parents' first (numbers, texts, enum constants, arrays, lists, maps and nested kit objects, any
 * of them null). Input that runs out reads as zeros and leaves the remaining fields as constructed; nesting stops
 * at a fixed depth.
 */
public final class KitObjectFiller {
    private static final String[] ROOTS = {
        "com.korvane.morpa.Content.Video", "com.korvane.morpa.Content.Audio", "com.korvane.morpa.Content.Image",
        "com.korvane.morpa.Content.Caption", "com.korvane.morpa.Content.Doodle",
        "com.korvane.morpa.Content.AnimatedImage", "com.korvane.morpa.Content.FragmentAudio",
        "com.korvane.morpa.Content.PortraitVideo", "com.korvane.morpa.Item.VideoItem",
        "com.korvane.morpa.Item.AudioItem", "com.korvane.morpa.Item.ImageItem", "com.korvane.morpa.Item.CaptionItem",
        "com.korvane.morpa.Item.DoodleItem", "com.korvane.morpa.Item.ColorItem", "com.korvane.morpa.Item.EmptyItem",
        "com.korvane.morpa.Item.FragmentAudioItem", "com.korvane.morpa.Item.PortraitVideoItem",
        "com.korvane.morpa.Layer.Layer", "com.korvane.morpa.Layer.MediaLayer", "com.korvane.morpa.Layer.AudioLayer",
        "com.korvane.morpa.Layer.ImageLayer", "com.korvane.morpa.Layer.DoodleLayer",
        "com.korvane.morpa.Layer.CaptionLayer", "com.korvane.morpa.Layer.LayerGroup",
        "com.korvane.morpa.Common.Object.Animation", "com.korvane.morpa.Common.Object.ClipAnimation",
        "com.korvane.morpa.Common.Object.TransitionAnimation", "com.korvane.morpa.Common.Object.SlideAnimation",
        "com.korvane.morpa.Common.Object.WipeAnimation", "com.korvane.morpa.Common.Object.Filter",
        "com.korvane.morpa.Panel.Panel", "com.korvane.morpa.Common.Object.PreviewInfo",
        "com.korvane.morpa.Common.Object.AnalyzeInfo", "com.korvane.morpa.Common.Object.ContentReferenceInfo",
    };
    private static final int MAX_DEPTH = 4;
    private static final int MAX_ELEMENTS = 6;
    private static final int MAX_TEXT = 24;
    private static final int NULL_ONE_IN = 8;

    private final byte[] input;
    private int at;

    private KitObjectFiller(byte[] input) {
        this.input = input;
    }

    /** The object the input describes; null when its class cannot be made. */
    public static Object make(byte[] input) {
        KitObjectFiller filler = new KitObjectFiller(input);
        try {
            return filler.object(Class.forName(ROOTS[filler.u8() % ROOTS.length]), 0);
        } catch (ReflectiveOperationException | RuntimeException e) {
            return null;
        }
    }

    /** An object of the named kit class from the whole input; null when it cannot be made. */
    public static Object makeOf(byte[] input, String className) {
        KitObjectFiller filler = new KitObjectFiller(input);
        try {
            return filler.object(Class.forName(className), 0);
        } catch (ReflectiveOperationException | RuntimeException e) {
            return null;
        }
    }

    /** A list of the named kit class's objects (some of them null) from the whole input. */
    public static ArrayList<Object> makeListOf(byte[] input, String className) {
        KitObjectFiller filler = new KitObjectFiller(input);
        ArrayList<Object> list = new ArrayList<>();
        try {
            Class<?> element = Class.forName(className);
            for (int n = filler.u8(); n > 0 && filler.at < input.length; --n) {
                list.add(filler.takeNull() ? null : filler.object(element, 0));
            }
        } catch (ReflectiveOperationException | RuntimeException e) {
            return list;
        }
        return list;
    }

    private int u8() {
        return at < input.length ? input[at++] & 0xff : 0;
    }

    private long bytes(int n) {
        long v = 0;
        for (int i = 0; i < n; ++i) v |= (long) u8() << (8 * i);
        return v;
    }

    private boolean takeNull() {
        return u8() % NULL_ONE_IN == 0;
    }

    private String text() {
        if (takeNull()) return null;
        int length = u8() % MAX_TEXT;
        StringBuilder b = new StringBuilder();
        for (int i = 0; i < length; ++i) b.append((char) (u8() | (i % 5 == 4 ? u8() << 8 : 0)));
        return b.toString();
    }

    private Object value(Type type, int depth) throws ReflectiveOperationException {
        Class<?> c = type instanceof Class ? (Class<?>) type
                : type instanceof ParameterizedType ? (Class<?>) ((ParameterizedType) type).getRawType() : Object.class;
        if (c == int.class || c == Integer.class) return (int) bytes(4);
        if (c == long.class || c == Long.class) return bytes(8);
        if (c == float.class || c == Float.class) return Float.intBitsToFloat((int) bytes(4));
        if (c == double.class || c == Double.class) return Double.longBitsToDouble(bytes(8));
        if (c == boolean.class || c == Boolean.class) return (u8() & 1) != 0;
        if (c == short.class || c == Short.class) return (short) bytes(2);
        if (c == byte.class || c == Byte.class) return (byte) u8();
        if (c == char.class || c == Character.class) return (char) bytes(2);
        if (c == String.class) return text();
        if (depth >= MAX_DEPTH || takeNull()) return null;
        if (c.isEnum()) {
            Object[] constants = c.getEnumConstants();
            return constants.length == 0 ? null : constants[u8() % constants.length];
        }
        if (c.isArray()) {
            int n = u8() % MAX_ELEMENTS;
            Object array = Array.newInstance(c.getComponentType(), n);
            for (int i = 0; i < n; ++i) Array.set(array, i, value(c.getComponentType(), depth + 1));
            return array;
        }
        Type[] arguments = type instanceof ParameterizedType ? ((ParameterizedType) type).getActualTypeArguments()
                : new Type[0];
        if (List.class.isAssignableFrom(c)) {
            ArrayList<Object> list = new ArrayList<>();
            int n = u8() % MAX_ELEMENTS;
            for (int i = 0; i < n; ++i) list.add(value(arguments.length > 0 ? arguments[0] : Object.class, depth + 1));
            return list;
        }
        if (Map.class.isAssignableFrom(c)) {
            HashMap<Object, Object> map = new HashMap<>();
            int n = u8() % MAX_ELEMENTS;
            for (int i = 0; i < n; ++i) {
                Object key = value(arguments.length > 0 ? arguments[0] : Object.class, depth + 1);
                map.put(key, value(arguments.length > 1 ? arguments[1] : Object.class, depth + 1));
            }
            return map;
        }
        if (c == Object.class) {
            // A key frame's value and the like: one of the kinds the engine reads.
            Class<?>[] kinds = {Float.class, Integer.class, Long.class, String.class,
                                Class.forName("com.korvane.morpa.Common.Object.Vector2"),
                                Class.forName("com.korvane.morpa.Common.Object.Vector3")};
            return value(kinds[u8() % kinds.length], depth + 1);
        }
        if (!c.getName().startsWith("com.korvane.morpa.")) return null;
        return object(c, depth);
    }

    private Object object(Class<?> c, int depth) throws ReflectiveOperationException {
        if (c.isInterface() || Modifier.isAbstract(c.getModifiers())) return null;
        Constructor<?>[] constructors = c.getConstructors();
        if (constructors.length == 0) return null;
        Constructor<?> constructor = constructors[u8() % constructors.length];
        Type[] parameters = constructor.getGenericParameterTypes();
        Object[] arguments = new Object[parameters.length];
        for (int i = 0; i < parameters.length; ++i) arguments[i] = value(parameters[i], depth + 1);
        Object made;
        try {
            made = constructor.newInstance(arguments);
        } catch (ReflectiveOperationException | RuntimeException e) {
            return null;
        }
        // The parents' fields first; once the input runs out the rest keep what the constructor gave them.
        ArrayList<Class<?>> lineage = new ArrayList<>();
        for (Class<?> k = c; k != null && k != Object.class; k = k.getSuperclass()) lineage.add(0, k);
        for (Class<?> k : lineage) {
            for (Field field : k.getDeclaredFields()) {
                if (at >= input.length) return made;
                int modifiers = field.getModifiers();
                if (!Modifier.isPublic(modifiers) || Modifier.isStatic(modifiers) || Modifier.isFinal(modifiers)) {
                    continue;
                }
                // An object keeps the kinds its constructor gave most of the time, so the parser gets past its
                // dispatch.
                if (field.getName().endsWith("Type") && u8() % 4 != 0) continue;
                field.set(made, value(field.getGenericType(), depth + 1));
            }
        }
        return made;
    }
}
