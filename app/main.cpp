/*
 * Process entry point: passes the arguments on and returns Kyd32Main's result.
 */
#include "app/startup.h"

int main(int argc, char** argv)
{
    return Kyd32Main(argc, argv);
}
