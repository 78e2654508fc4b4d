/*
 * Combines two resistances and reads values out of breakpoint tables, without keeping state.
 */
#include "oruCircuitLaws.h"

float parallelResistance(float a, float b)
{
    if (a > 0.0f && b > 0.0f)
        return 1.0f / (1.0f / a + 1.0f / b);
    return 1.0f;
}

float oruInterpolateTable(const oruTablePoint* points, int count, float x)
{
    if (count <= 0)
        return 0.0f;
    const oruTablePoint& first = points[0];
    const oruTablePoint& last = points[count - 1];
    if (first.x > last.x) {
        if (x >= first.x)
            return first.y;
        if (x <= last.x)
            return last.y;
        for (int i = 1; i < count; ++i) {
            if (x >= points[i].x) {
                // With points (10, 1) and (0, 3), x = 4 gives s = 0.4 and y = 1 * 0.4 + 3 * 0.6 =
                // 2.2.
                const float s = (x - points[i].x) / (points[i - 1].x - points[i].x);
                return points[i - 1].y * s + points[i].y * (1.0f - s);
            }
        }
        return last.y;
    }
    if (x <= first.x)
        return first.y;
    if (x >= last.x)
        return last.y;
    for (int i = 1; i < count; ++i) {
        if (x <= points[i].x) {
            // Earlier points were passed, so x lies above points[i - 1].x and the divisor is
            // positive even if two points share an x.
            const float s = (points[i].x - x) / (points[i].x - points[i - 1].x);
            return points[i - 1].y * s + points[i].y * (1.0f - s);
        }
    }
    return last.y;
}
