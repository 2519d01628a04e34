// The yardstick of the launcher's timings: a program that does nothing.
int main()
{
    return 0;
}
